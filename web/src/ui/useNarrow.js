import { useMediaQuery } from '../lib/media.js'

// Narrow layout: a viewport of at most 899 px.
export const useNarrow = () => useMediaQuery('(max-width: 899px)')
