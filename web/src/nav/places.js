import { AudioLines, Code2, Home, MonitorSmartphone, NotebookPen, Timer } from 'lucide-react'

// Main navigation, in sidebar order; Code is reached through the mode switch.
export const NAV = [
  { id: 'home', label: 'Home', to: '/', icon: Home, keywords: 'today needs you inbox' },
  { id: 'voice', label: 'Voice', to: '/voice', icon: AudioLines, keywords: 'devices transcript announce speaker listening' },
  { id: 'computers', label: 'Computers', to: '/computers', icon: MonitorSmartphone, keywords: 'remote desktop live view agent this computer' },
  { id: 'automations', label: 'Automations', to: '/automations', icon: Timer, keywords: 'schedule timer alarm reminder routines tasks' },
  { id: 'notes', label: 'Notes', to: '/notes', icon: NotebookPen, keywords: 'vault obsidian daily markdown' },
]

export const CODE = { id: 'code', label: 'Code', to: '/code', icon: Code2, keywords: 'claude code agents coding worktrees pull request merge' }

// Settings sections, in sidebar order.
export const SECTIONS = [
  { id: 'general', label: 'General', keywords: 'models instructions computer use steps' },
  { id: 'voice', label: 'Voice', keywords: 'voice engine timings stop phrases hey qev' },
  { id: 'memory', label: 'Memory', keywords: 'facts notes remember' },
  { id: 'people', label: 'People', keywords: 'voice profiles household' },
  { id: 'skills', label: 'Skills', keywords: 'procedures how to learned' },
  { id: 'permissions', label: 'Permissions', keywords: 'allow ask first approvals tools' },
  { id: 'connections', label: 'Connections', keywords: 'apps services composio home assistant mcp servers' },
  { id: 'webhooks', label: 'Webhooks', keywords: 'incoming outgoing zapier n8n integrations' },
  { id: 'desktop', label: 'Desktop', keywords: 'brains launch at login hotkey notifications', desktopOnly: true },
  { id: 'usage', label: 'Usage', keywords: 'cost tokens spend' },
  { id: 'activity', label: 'Activity and logs', keywords: 'events logs history' },
  { id: 'about', label: 'About', keywords: 'version system' },
]

export const sectionsFor = (desktop) => SECTIONS.filter((s) => desktop || !s.desktopOnly)

// In-app addresses of one item; ids are encoded, as they come from the brain.
export const chatPlace = (id) => `/chat/${encodeURIComponent(id)}`
export const computerPlace = (id) => `/computers/${encodeURIComponent(id)}`
export const codeAgentPlace = (id) => `/code?agent=${encodeURIComponent(id)}`
