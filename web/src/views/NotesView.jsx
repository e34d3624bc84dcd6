import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function NotesView() {
  return <ViewFrame title="Notes" width="full" />
}
