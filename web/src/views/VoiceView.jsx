import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function VoiceView() {
  return <ViewFrame title="Voice" width="full" />
}
