import { desktop } from './connection.js'
import { rawRequest } from './request.js'
import { percentDecode } from './urls.js'

// The file name a Content-Disposition header gives, or null.
export function dispositionName(header) {
  if (!header) return null
  const star = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(header)
  const quoted = /filename\s*=\s*"([^"]*)"/i.exec(header)
  const raw = star ? star[1].trim() : quoted ? quoted[1] : null
  if (raw === null) return null
  // The name is the brain's: no folders, no control characters.
  const name = percentDecode(raw).replace(/[\u0000-\u001f\u007f/\\]/g, '_').trim()
  return name && name !== '.' && name !== '..' ? name : null
}

// Fetched with the bearer header, then saved under the brain's name: by the browser, or in
// the desktop app by the shell, which asks where (a failure there comes to onSaveFailed).
export async function download(path, fallbackName, options = {}) {
  const res = await rawRequest(path, options)
  const blob = await res.blob()
  const name = dispositionName(res.headers.get('content-disposition')) ?? fallbackName
  const url = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = url
  a.download = name
  a.rel = 'noopener'
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 2000)
  return name
}

// listener(detail) for each file the desktop shell could not save; returns the unsubscribe.
export function onSaveFailed(listener) {
  const off = desktop()?.app?.onDownloadFailed?.((payload) => listener(payload ?? {}))
  return typeof off === 'function' ? off : () => {}
}
