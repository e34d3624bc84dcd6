import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function AutomationsView() {
  return <ViewFrame title="Automations" width="full" />
}
