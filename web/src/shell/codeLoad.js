import { errorMessage } from '../lib/errors.js'

// A piece of the app's code that could not be fetched: the files on the server changed under
// an open page (the app was updated) or the connection dropped. Each engine words it its own
// way: Chromium, WebKit (the desktop window), Firefox, and the bundler's style-sheet preload.
const CODE_LOAD_FAILURE = /dynamically imported module|Importing a module script failed|Unable to preload CSS/i

export const isCodeLoadFailure = (error) => CODE_LOAD_FAILURE.test(errorMessage(error))

export const UPDATED = 'Qev has been updated'
export const UPDATED_TEXT = 'Reload to open this page in the new version.'

export const reloadPage = () => window.location.reload()
