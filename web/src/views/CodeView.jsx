import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function CodeView() {
  return <ViewFrame title="Code" width="full" />
}
