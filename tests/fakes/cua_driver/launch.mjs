// Standalone launcher: scenario JSON from the file named by CUA_FAKE_SCENARIO,
// or inline in CUA_FAKE_SCENARIO_JSON; none means defaults.
import { readFileSync } from 'node:fs';
import { runMcp } from './mcp.mjs';

const env = process.env;
const scenario = env.CUA_FAKE_SCENARIO_JSON
  ? JSON.parse(env.CUA_FAKE_SCENARIO_JSON)
  : env.CUA_FAKE_SCENARIO ? JSON.parse(readFileSync(env.CUA_FAKE_SCENARIO, 'utf8')) : {};
await runMcp(scenario.mcp ?? scenario);
