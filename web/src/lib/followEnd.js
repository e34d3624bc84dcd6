import { useCallback, useLayoutEffect, useRef } from 'react'

const NEAR_END = 40

// A scrolled box of lines that keeps to its end as lines arrive, only while the reader is
// within 40 px of the bottom. `content` changes when, and only when, there is something new
// to show; nothing else moves the box. Returns the box's ref and its scroll handler.
export function useFollowEnd(content) {
  const box = useRef(null)
  const near = useRef(true)
  useLayoutEffect(() => {
    const el = box.current
    if (el && near.current) el.scrollTop = el.scrollHeight
  }, [content])
  const onScroll = useCallback(() => {
    const el = box.current
    if (el) near.current = el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_END
  }, [])
  return [box, onScroll]
}
