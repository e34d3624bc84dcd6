import { isObject } from '../lib/values.js'

// The lists every view shares: request, fallback value, reload events and poll.
export const LISTS = {
  chats: { path: '/api/chats', fallback: [], events: ['chat'] },
  runs: { path: '/api/computer-runs', fallback: [], events: ['computer_run'] },
  tasks: { path: '/api/tasks', fallback: [], events: ['task'] },
  inbox: { path: '/api/inbox', fallback: [], events: ['notification', 'device', 'announcement'] },
  schedule: { path: '/api/schedule', fallback: [], events: ['schedule', 'scheduled_fired'], poll: 60000 },
  computers: { path: '/api/computers', fallback: [], events: ['computers', 'computer_run'] },
  apps: { path: '/api/apps', fallback: null, events: [], poll: 300000 },
  code: { path: '/api/code', fallback: null, events: ['code'], poll: 60000 },
  approvals: { path: '/api/approvals', fallback: { pending: [], recent: [] }, events: ['approval', 'permissions'] },
}

// The brain's answer when it has the expected shape, else the list's fallback.
export function accept(name, value) {
  const { fallback } = LISTS[name]
  if (Array.isArray(fallback)) return Array.isArray(value) ? value.filter(isObject) : fallback
  if (name === 'approvals') {
    if (!isObject(value)) return fallback
    return {
      ...value,
      pending: Array.isArray(value.pending) ? value.pending.filter(isObject) : [],
      recent: Array.isArray(value.recent) ? value.recent.filter(isObject) : [],
    }
  }
  if (name === 'code') {
    if (!isObject(value)) return fallback
    return { ...value, agents: Array.isArray(value.agents) ? value.agents.filter(isObject) : [] }
  }
  if (name === 'apps') {
    if (!isObject(value)) return fallback
    return { ...value, apps: Array.isArray(value.apps) ? value.apps.filter(isObject) : [] }
  }
  return fallback
}
