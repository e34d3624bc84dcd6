import { useRef } from 'react'
import { useSearchParams } from 'react-router'
import { useLists } from '../data/ListsProvider.jsx'
import { usePoller } from '../lib/timing.js'
import { ViewFrame } from '../shell/ViewFrame.jsx'
import { Skeleton } from '../ui/Skeleton.jsx'
import { AgentPage } from './code/AgentPage.jsx'
import { NewWork } from './code/NewWork.jsx'
import { agentList } from './code/labels.js'

const WORKING_POLL_MS = 5000

// /code: the agent named by ?agent=, else new work.
export default function CodeView() {
  const [params] = useSearchParams()
  const { code: listed, loaded, failed, refreshCode } = useLists()
  // Only a list that loaded says what there is: after a failed reload the view goes on with
  // the last good one, so an open agent (its terminal, a reply being typed) stays, and so
  // does the polling of a working one.
  const known = useRef(null)
  if (!failed.code) known.current = listed
  const code = failed.code && known.current ? known.current : listed
  const agents = agentList(code)
  const anyWorking = agents.some((a) => a.state === 'working')
  usePoller(refreshCode, anyWorking ? WORKING_POLL_MS : null)

  const wanted = params.get('agent')
  const agent = wanted ? agents.find((a) => a.id === wanted) : null
  if (agent) return <AgentPage key={agent.id} agent={agent} />
  if (wanted && !loaded.code) {
    return (
      <ViewFrame title="Code">
        <Skeleton lines={5} label="Loading the session" />
      </ViewFrame>
    )
  }
  return <NewWork />
}
