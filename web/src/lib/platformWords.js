// How the desktop host names itself, decided here only, from the bridge's `platform`: the words
// a person reads ("this Mac" and "menu bar" say what is true on Linux) and the identity the
// event socket reports, and whether the system has settings panes for the driver's
// permissions (where it has none, there is nothing to allow before sharing). Without a bridge,
// or with a platform not listed, the Mac's words stay.
import { desktop } from './connection.js'

const WORDS = {
  darwin: {
    thisComputer: 'this Mac',
    app: 'Mac app',
    os: 'macOS',
    yourComputer: 'your Mac',
    ownComputers: 'your own Macs',
    menuBar: 'menu bar',
    permissionPanes: true,
    beforeSharing: 'Install Cua Driver and allow the permissions below first.',
  },
  linux: {
    thisComputer: 'this computer',
    app: 'Linux app',
    os: 'Linux',
    yourComputer: 'your computer',
    ownComputers: 'your own computers',
    menuBar: 'tray',
    permissionPanes: false,
    beforeSharing: 'Install Cua Driver first.',
  },
  windows: {
    thisComputer: 'this computer',
    app: 'Windows app',
    os: 'Windows',
    yourComputer: 'your computer',
    ownComputers: 'your own computers',
    menuBar: 'notification area',
    permissionPanes: false,
    beforeSharing: 'Install Cua Driver first.',
  },
}

export function platformWords(bridge = desktop()) {
  const platform = bridge?.platform
  return typeof platform === 'string' && Object.hasOwn(WORDS, platform) ? WORDS[platform] : WORDS.darwin
}
