// The brain client library: one import for the views.
export {
  TOKEN_KEY,
  connection,
  desktop,
  isDesktop,
  notifyAuthLost,
  onAuthLost,
  readStoredToken,
  setConnection,
  setUpConnection,
  signIn,
  signOut,
  stripSlashes,
} from './connection.js'
export { ApiError, BAD_CODE, CANT_REACH, errorMessage, failureMessage, isAbort, isMissing } from './errors.js'
export { apiPath, requestUrl, segment, socketUrl, tokenUrl, withQuery } from './urls.js'
export { REQUEST_LIMIT_MS, api, fetchWithin, rawRequest } from './request.js'
export { afterSent, noteKey, useWrites, write, writing } from './writes.js'
export { parseBlock, readEvents, stream } from './stream.js'
export { dispositionName, download } from './download.js'
export { isWebLink, openExternal } from './external.js'
export { checkBrainAddress } from './brainAddress.js'
export { dismiss, errorToast, toast, toastDuration, toastStore, useToasts } from './toasts.js'
export { setUiFlags, uiFlags, uiFlagStore, useUiFlags } from './uiFlags.js'
export { CLIENT_ID_KEY, clientId, clientIdentity, isStandalone } from './identity.js'
export { TRANSCRIPT_TYPES, backoffMs, createEventStream, eventStream } from './eventStream.js'
export {
  useDebouncedEvents,
  useDevices,
  useEvents,
  useHistory,
  useLatencies,
  usePresence,
  useStreamStatus,
  useTranscript,
} from './eventHooks.js'
export { useResource } from './resource.js'
export { useDebouncedValue, useNow, usePoller } from './timing.js'
export { useMediaQuery, useReducedMotion } from './media.js'
export { CAPTURE_KEYS_ATTR, isTypingTarget } from './keys.js'
export { fetchObjectUrl, useImageUrl } from './images.js'
export { createStore, useStore } from './store.js'
