import { useCallback, useEffect, useRef, useState } from 'react'
import { KEYS, usePersisted } from '../../../data/storage.js'
import { clockSeconds } from '../../../format/time.js'
import { useFollowEnd } from '../../../lib/followEnd.js'
import { api } from '../../../lib/request.js'
import { useDebouncedValue, usePoller } from '../../../lib/timing.js'
import { Button } from '../../../ui/Button.jsx'
import { SearchBox } from '../../../ui/controls.jsx'
import { EmptyState, LoadError } from '../../../ui/EmptyState.jsx'
import { Skeleton } from '../../../ui/Skeleton.jsx'
import { LOG_LEVELS, appendLines, lastSeq, levelTone } from '../logLines.js'

const POLL_MS = 2000

// The brain's log lines: a fresh load for each level or search, then new lines every 2 s
// while following.
export function LogsTab() {
  const [stored, setLevel] = usePersisted(KEYS.logsLevel, 'INFO')
  const level = LOG_LEVELS.some((l) => l.value === stored) ? stored : 'INFO'
  const [search, setSearch] = useState('')
  const q = useDebouncedValue(search, 300)
  const [lines, setLines] = useState(null)
  const [error, setError] = useState(null)
  const [following, setFollowing] = useState(true)
  const seq = useRef(null)
  const generation = useRef(0) // a poll started for an older query must not append
  const loading = useRef(false) // no polling while a fresh list is on its way

  const load = useCallback(async () => {
    const gen = ++generation.current
    loading.current = true
    setError(null)
    try {
      const got = await api('/api/logs', { query: { level, limit: 500, q } })
      if (gen !== generation.current) return
      const list = appendLines([], got)
      seq.current = lastSeq(list, null)
      setLines(list)
    } catch (e) {
      if (gen === generation.current) setError(e)
    } finally {
      if (gen === generation.current) loading.current = false
    }
  }, [level, q])

  useEffect(() => {
    load()
  }, [load])
  useEffect(() => () => void (generation.current += 1), [])

  usePoller(
    async () => {
      const gen = generation.current
      if (loading.current) return
      try {
        const got = await api('/api/logs', { query: { level, limit: 500, q, after: seq.current } })
        if (gen !== generation.current) return
        seq.current = lastSeq(got, seq.current)
        setLines((prev) => appendLines(prev ?? [], got))
      } catch {
        // The next poll tries again.
      }
    },
    following && !error && lines !== null ? POLL_MS : null,
  )

  // New lines keep the view at the end only while the reader is near it.
  const [box, onScroll] = useFollowEnd(lines && `${lines.length}:${lines.at(-1)?.seq}`)

  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-2 text-ui text-muted">
          Lowest level shown
          <select value={level} onChange={(e) => setLevel(e.target.value)} className="h-8 rounded-control border border-hairline bg-surface px-2 text-ui text-ink">
            {LOG_LEVELS.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        <SearchBox className="min-w-40 flex-1" value={search} onChange={setSearch} placeholder="Search logs" />
        <Button kind="ghost" aria-pressed={following} onClick={() => setFollowing((f) => !f)}>
          {following ? 'Following' : 'Paused'}
        </Button>
      </div>
      {error ? (
        <LoadError what="logs" error={error} onRetry={load} />
      ) : lines === null ? (
        <Skeleton lines={4} label="Loading logs" />
      ) : (
        <>
          <p className="text-meta text-muted">{lines.length} lines</p>
          {lines.length === 0 ? (
            <EmptyState title="No log lines match" text="Lower the level or clear the search." />
          ) : (
            <div ref={box} onScroll={onScroll} className="max-h-[60vh] overflow-y-auto rounded-control border border-hairline bg-surface">
              <ul aria-label="Log lines" className="font-mono text-meta">
                {lines.map((l) => (
                  <li key={l.seq} className="flex gap-2 px-2 py-0.5">
                    <time className="shrink-0 text-faint tabular-nums">{Number.isFinite(l.at) ? clockSeconds(l.at) : ''}</time>
                    <span className={`w-16 shrink-0 ${levelTone(l.level)}`}>{l.level}</span>
                    <span className="hidden w-24 shrink-0 truncate text-muted wide:inline">{l.source}</span>
                    <span className={`min-w-0 flex-1 break-words ${levelTone(l.level) === 'text-danger' ? 'text-danger' : 'text-ink'}`}>{l.text}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </>
      )}
    </>
  )
}
