// What may be attached to a message, and which pictures go out as they are.

export const MAX_IMAGES = 6
export const MAX_DOCUMENTS = 6
export const MAX_DOCUMENT_BYTES = 25_000_000
export const MAX_SIDE = 1568
export const MAX_IMAGE_BYTES = 3_500_000
export const JPEG_QUALITY = 0.88

export const DOCUMENT_TYPES = {
  pdf: 'application/pdf',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  csv: 'text/csv',
  txt: 'text/plain',
  md: 'text/markdown',
}

export const PICKER_ACCEPT = ['image/*', ...Object.keys(DOCUMENT_TYPES).map((e) => `.${e}`)].join(',')

export const TEXTS = {
  unusable: 'Qev can read images, PDF, Word, Excel, CSV, text and Markdown files',
  device: 'Attachments can only be sent in a text chat, not to a device',
  imagesFull: `Up to ${MAX_IMAGES} images per message`,
  tooLarge: (name) => `${name} is too large (25 MB at most)`,
  unreadable: (name) => `Couldn't read ${name}`,
  imageUnreadable: "Couldn't read that image",
  notAnImage: "That file isn't an image Qev can read",
}

const extension = (name) => /\.([^.]+)$/.exec(String(name ?? ''))?.[1].toLowerCase() ?? ''

export const isImageFile = (file) => String(file?.type ?? '').startsWith('image/')
export const isDocumentFile = (file) => !isImageFile(file) && Object.hasOwn(DOCUMENT_TYPES, extension(file?.name))

export function documentType(file) {
  return file.type || DOCUMENT_TYPES[extension(file.name)] || 'application/octet-stream'
}

// Which of the given files to read: {error} alone when nothing can be attached, else the
// images and documents to read, with at most one message to show. Documents over the limit
// are all left out and the first is named; images beyond the free places are left out
// silently unless no place is free.
export function planFiles(files, { images = 0, documents = 0, device = false } = {}) {
  const list = [...(files ?? [])]
  const imageFiles = list.filter(isImageFile)
  const docFiles = list.filter(isDocumentFile)
  if (!imageFiles.length && !docFiles.length) return { error: TEXTS.unusable }
  if (device) return { error: TEXTS.device }
  const messages = []
  const large = docFiles.filter((f) => f.size > MAX_DOCUMENT_BYTES)
  if (large.length) messages.push(TEXTS.tooLarge(large[0].name))
  const docs = docFiles.filter((f) => f.size <= MAX_DOCUMENT_BYTES).slice(0, Math.max(0, MAX_DOCUMENTS - documents))
  const free = Math.max(0, MAX_IMAGES - images)
  if (imageFiles.length && !free) messages.push(TEXTS.imagesFull)
  return { images: imageFiles.slice(0, free), documents: docs, messages }
}

const AS_IS = new Set(['image/jpeg', 'image/png', 'image/gif', 'image/webp'])

// A picture is sent as it is when the brain reads its type and it is neither too large
// nor too big on disk; else it is scaled to fit and sent as JPEG.
export function keepsImage({ type, size, width, height }) {
  return AS_IS.has(type) && Math.max(width, height) <= MAX_SIDE && size < MAX_IMAGE_BYTES
}

export function scaledSize(width, height) {
  const k = Math.min(1, MAX_SIDE / Math.max(width, height))
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) }
}

// "data:<mime>;base64,<data>" → its Base64 part, as the brain takes it.
export const base64Of = (dataUrl) => String(dataUrl).slice(String(dataUrl).indexOf(',') + 1)
