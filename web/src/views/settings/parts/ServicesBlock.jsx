import { Button } from '../../../ui/Button.jsx'
import { Pill } from '../../../ui/Pill.jsx'
import { Block } from '../controls/Block.jsx'
import { Loaded, Row } from './Loaded.jsx'

// Set up once it has fields and every one of them is set.
export const isSetUp = (c) => c.fields.length > 0 && c.fields.every((f) => f.set)

// The brain's own keys first, then the developer apps that people sign in through.
export const serviceConnectors = (list) => [
  ...list.filter((c) => c.kind === 'service'),
  ...list.filter((c) => c.kind !== 'service' && (c.audience ?? 'operator') === 'operator'),
]

export function ServicesBlock({ connectors, list, onSetUp }) {
  return (
    <Block
      id="services"
      caption="Services"
      description="The keys Qev itself runs on, and developer apps some connections need. Set them up once; whoever uses Qev then just gets a Sign in button."
    >
      <Loaded resource={connectors} what="services">
        {() => (
          <ul>
            {serviceConnectors(list).map((c) => {
              const done = isSetUp(c)
              return (
                <Row key={c.slug} data-testid="service-row">
                  <div className="flex items-center gap-2">
                    <p className="min-w-0 flex-1 truncate font-medium text-ink">
                      {c.name} <Pill tone={done ? 'ok' : 'idle'}>{done ? 'Set up' : 'To do'}</Pill>
                    </p>
                    <Button onClick={() => onSetUp(c)}>{done ? 'Update' : 'Set up'}</Button>
                  </div>
                  <p className="text-meta text-muted">{c.kind === 'service' ? c.blurb : `Developer app for ${c.name}, so people can sign in`}</p>
                </Row>
              )
            })}
          </ul>
        )}
      </Loaded>
    </Block>
  )
}
