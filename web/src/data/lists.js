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
