import { useRouteError } from 'react-router'
import { errorMessage } from '../lib/errors.js'
import { Button } from '../ui/Button.jsx'
import { EmptyState } from '../ui/EmptyState.jsx'
import { isCodeLoadFailure, reloadPage, UPDATED, UPDATED_TEXT } from './codeLoad.js'
import { ViewFrame } from './ViewFrame.jsx'

// What a view shows in its own frame when it failed: its code could not be fetched (reloading
// brings the new version), or it threw. The sidebar stays usable around it.
export function ViewError() {
  const error = useRouteError()
  const updated = isCodeLoadFailure(error)
  return (
    <ViewFrame title={updated ? UPDATED : 'Something went wrong'}>
      <EmptyState
        text={updated ? UPDATED_TEXT : errorMessage(error)}
        action={
          <Button kind="primary" onClick={reloadPage}>
            Reload
          </Button>
        }
      />
    </ViewFrame>
  )
}
