import { Logo } from '../ui/Logo.jsx'

// The frame of the screens shown before the app is ready.
export function GateFrame({ title, subtitle, children }) {
  return (
    <div className="flex h-full flex-col bg-page">
      <div className="drag-region h-7 shrink-0" />
      <main className="flex flex-1 items-start justify-center overflow-y-auto px-6 pt-[12vh] pb-10">
        <div className="w-full max-w-[400px]">
          <Logo size={36} />
          <h1 className="mt-5 text-[26px] leading-tight font-semibold tracking-tight">{title}</h1>
          {subtitle && <p className="mt-2 text-body text-muted">{subtitle}</p>}
          <div className="mt-7">{children}</div>
        </div>
      </main>
    </div>
  )
}
