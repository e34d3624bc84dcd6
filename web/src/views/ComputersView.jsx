import { useParams } from 'react-router'
import { ViewFrame } from '../shell/ViewFrame.jsx'

export default function ComputersView() {
  const { id } = useParams()
  const title = id === 'this' ? 'Computers / This computer' : 'Computers'
  return <ViewFrame title={title} width="full" />
}
