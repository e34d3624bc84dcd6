import { configure } from '@testing-library/react'

// Views load as separate chunks; on a busy machine the first render can take a while.
configure({ asyncUtilTimeout: 5000 })
