import { DesktopVoiceCard } from '../../voice/DesktopVoiceCard.jsx'

// Settings › Voice: on the desktop the card of this computer's voice client comes first.
export default function VoiceSection() {
  return <DesktopVoiceCard />
}
