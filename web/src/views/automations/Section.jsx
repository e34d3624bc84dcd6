// A tab's heading with what it holds.
export function Section({ title, description, children }) {
  return (
    <section aria-label={title} className="flex flex-col gap-4">
      <header>
        <h2 className="text-title font-semibold">{title}</h2>
        <p className="text-ui text-muted">{description}</p>
      </header>
      {children}
    </section>
  )
}

export function GroupHeading({ children }) {
  return <h3 className="mt-2 text-meta font-semibold uppercase tracking-wide text-faint">{children}</h3>
}
