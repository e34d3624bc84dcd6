import { useEffect, useRef, useState } from 'react'
import { desktop } from '../../lib/connection.js'
import { isWebLink, openExternal } from '../../lib/external.js'

// A sign-in page opened for a click that only later learns its address. In a browser the
// window is opened empty at the click, while the browser still allows it; on the desktop the
// address goes out through the desktop once known.
export function prepareSignIn() {
  const win = desktop() ? null : window.open('', 'qev-connect', 'width=520,height=720')
  return {
    // Only a web address is followed: the window is ours until it gets there.
    open(url) {
      if (!isWebLink(url)) {
        this.close()
        throw new Error("The brain didn't give a sign-in address")
      }
      if (desktop()) return openExternal(url)
      if (win && !win.closed) {
        win.location.href = url
        return undefined
      }
      return openExternal(url)
    },
    close() {
      if (win && !win.closed) win.close()
    },
  }
}

// prepareSignIn() for a component: a window still waiting for its address when the component
// goes (the dialog closed, the page left) is closed, as that answer will no longer open it.
export function useSignInWindows() {
  const waiting = useRef(new Set())
  useEffect(() => () => waiting.current.forEach((w) => w.close()), [])
  const [prepare] = useState(() => () => {
    const signIn = prepareSignIn()
    waiting.current.add(signIn)
    return {
      open(url) {
        waiting.current.delete(signIn)
        return signIn.open(url)
      },
      close() {
        waiting.current.delete(signIn)
        signIn.close()
      },
    }
  })
  return prepare
}

// Whether a window message comes from the brain's own pages.
export function fromBrain(event, base) {
  let origin
  try {
    origin = base ? new URL(base).origin : window.location.origin
  } catch {
    return false
  }
  return event.origin === origin
}
