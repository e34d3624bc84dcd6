import { createStore, useStore } from './store.js'

export const uiFlagStore = createStore({ palette: false, shortcuts: false, announce: false, drawer: false })

export const uiFlags = () => uiFlagStore.get()

export function setUiFlags(partial) {
  uiFlagStore.set({ ...uiFlagStore.get(), ...partial })
}

export const useUiFlags = (select) => useStore(uiFlagStore, select)

// The shell's overlays that a flag opens. One at a time: opening one closes the others, so the
// newest is the one on top and holds the keys.
const OVERLAY_FLAGS = ['palette', 'shortcuts', 'announce']

export function openOverlay(flag) {
  setUiFlags(Object.fromEntries(OVERLAY_FLAGS.map((f) => [f, f === flag])))
}

export function closeOverlays() {
  setUiFlags(Object.fromEntries(OVERLAY_FLAGS.map((f) => [f, false])))
}
