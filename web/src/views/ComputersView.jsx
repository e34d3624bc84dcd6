import { useParams } from 'react-router'
import { ComputersList } from './computers/ComputersList.jsx'
import { ComputerPage } from './computers/ComputerPage.jsx'

export default function ComputersView() {
  const { id } = useParams()
  return id === undefined ? <ComputersList /> : <ComputerPage key={id} id={id} />
}
