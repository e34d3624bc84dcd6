import { shortcut } from '../app/host.js'
import { Modal } from '../ui/Modal.jsx'
import { jumpLines } from './shortcuts.js'

const Key = ({ children }) => (
  <kbd className="inline-flex h-5 min-w-5 items-center justify-center rounded border border-divider bg-surface px-1 font-sans text-caption text-ink-2">{children}</kbd>
)

function groups() {
  return [
    {
      title: 'Anywhere',
      rows: [
        [[shortcut('K')], 'Search pages, chats and commands'],
        [['?'], 'Show these shortcuts'],
        [['N'], 'New chat'],
        [[shortcut(',')], 'Settings'],
      ],
    },
    {
      title: 'Jump to (press G, then)',
      rows: jumpLines().map((l) => [l.keys.map((k) => `G ${k.toUpperCase()}`), l.label]),
    },
    {
      title: 'In a chat',
      rows: [
        [['Enter'], 'Send'],
        [['Shift Enter'], 'New line'],
        [['↑'], 'Edit your last message (empty box)'],
        [['Esc'], "Stop Qev's answer"],
        [[shortcut('V')], 'Paste an image to attach it'],
      ],
    },
    {
      title: 'Controlling a computer',
      rows: [
        [['Click'], 'Focus the view, then type and use shortcuts'],
        [['Esc Esc'], 'Press twice quickly to release the keyboard'],
      ],
    },
  ]
}

// The sheet of keyboard shortcuts; the jumps come from the key handler's own table.
export default function Shortcuts({ onClose }) {
  return (
    <Modal title="Keyboard shortcuts" onClose={onClose}>
      <div className="flex flex-col gap-5 pb-3">
        {groups().map((g) => (
          <section key={g.title}>
            <h3 className="mb-1.5 text-caption font-medium tracking-wide text-faint uppercase">{g.title}</h3>
            <dl className="flex flex-col gap-1">
              {g.rows.map(([keys, what]) => (
                <div key={keys.join()} className="flex items-center justify-between gap-3 text-ui">
                  <dt className="text-ink-2">{what}</dt>
                  <dd className="flex shrink-0 gap-1">
                    {keys.map((k, i) => (
                      <span key={k} className="flex items-center gap-1">
                        {i > 0 && <span className="text-faint">or</span>}
                        {k.split(' ').map((part, j) => (
                          <Key key={j}>{part}</Key>
                        ))}
                      </span>
                    ))}
                  </dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </Modal>
  )
}
