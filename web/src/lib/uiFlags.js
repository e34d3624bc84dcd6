import { createStore, useStore } from './store.js'

export const uiFlagStore = createStore({ palette: false, shortcuts: false, announce: false, drawer: false })

export const uiFlags = () => uiFlagStore.get()

export function setUiFlags(partial) {
  uiFlagStore.set({ ...uiFlagStore.get(), ...partial })
}

export const useUiFlags = (select) => useStore(uiFlagStore, select)
