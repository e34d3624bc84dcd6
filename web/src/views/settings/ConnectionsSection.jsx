import { useState } from 'react'
import { useResource } from '../../lib/resource.js'
import { AppsBlock } from './parts/AppsBlock.jsx'
import { ConnectorDialog } from './parts/ConnectorDialog.jsx'
import { HomeBlock } from './parts/HomeBlock.jsx'
import { McpBlock } from './parts/McpBlock.jsx'
import { ServicesBlock } from './parts/ServicesBlock.jsx'

export default function ConnectionsSection() {
  const apps = useResource('/api/apps')
  const connectors = useResource('/api/connectors')
  const [setUp, setSetUp] = useState(null) // the connector being set up
  const list = connectors.data ?? []
  return (
    <>
      <AppsBlock apps={apps} connectors={list} onSetUp={setSetUp} />
      <ServicesBlock connectors={connectors} list={list} onSetUp={setSetUp} />
      <McpBlock />
      <HomeBlock />
      {setUp && (
        <ConnectorDialog
          connector={setUp}
          onClose={() => setSetUp(null)}
          onSaved={() => {
            connectors.refresh()
            apps.refresh()
          }}
        />
      )}
    </>
  )
}
