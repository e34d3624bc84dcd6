// One block of a settings section: a caption, an optional line under it, then its controls.
export function Block({ id, caption, description, children }) {
  const head = `settings-${id}`
  return (
    <section id={id} aria-labelledby={head} className="mb-10 flex flex-col gap-5">
      <header>
        <h2 id={head} className="text-title font-semibold">
          {caption}
        </h2>
        {description && <p className="text-ui text-muted">{description}</p>}
      </header>
      {children}
    </section>
  )
}
