// A computer as the brain lists it, shared by the computer and live-view tests.
export const LAB = {
  id: 'lab',
  name: 'Lab',
  os: 'linux',
  kind: 'desktop',
  screen: { width: 1280, height: 800 },
  online: true,
  status: 'ready',
  viewers: 0,
  allow_agent: true,
  allow_control: true,
  ask_first: false,
};
