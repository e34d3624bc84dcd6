// Reading attached files in the browser: documents as Base64, images as data URLs, re-encoded
// when the rules say so.
import { JPEG_QUALITY, TEXTS, base64Of, documentType, keepsImage, scaledSize } from './attachments.js'

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('read failed'))
    reader.readAsDataURL(file)
  })
}

function decode(dataUrl) {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => (img.naturalWidth > 0 ? resolve(img) : reject(new Error('empty image')))
    img.onerror = () => reject(new Error('not an image'))
    img.src = dataUrl
  })
}

// {data, mime, name} or throws the message to show.
export async function readDocument(file) {
  let url
  try {
    url = await readAsDataUrl(file)
  } catch {
    throw new Error(TEXTS.unreadable(file.name))
  }
  return { data: base64Of(url), mime: documentType(file), name: file.name }
}

// {data: data URL, mime} or throws the message to show.
export async function readImage(file) {
  let url
  try {
    url = await readAsDataUrl(file)
  } catch {
    throw new Error(TEXTS.imageUnreadable)
  }
  let img
  try {
    img = await decode(url)
  } catch {
    throw new Error(TEXTS.notAnImage)
  }
  const width = img.naturalWidth
  const height = img.naturalHeight
  if (keepsImage({ type: file.type, size: file.size, width, height })) return { data: url, mime: file.type }
  const size = scaledSize(width, height)
  const canvas = document.createElement('canvas')
  canvas.width = size.width
  canvas.height = size.height
  const ctx = canvas.getContext('2d')
  // JPEG has no transparency: what was clear turns white, not black.
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, size.width, size.height)
  ctx.drawImage(img, 0, 0, size.width, size.height)
  return { data: canvas.toDataURL('image/jpeg', JPEG_QUALITY), mime: 'image/jpeg' }
}
