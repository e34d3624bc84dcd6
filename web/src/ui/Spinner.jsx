// The busy mark: an accent dot with a pulsing halo (still when motion is reduced).
export function Spinner({ label = 'Working', className = '' }) {
  return (
    <span role="status" aria-label={label} className={`inline-flex size-3 items-center justify-center ${className}`}>
      <span className="size-2 rounded-full bg-accent animate-halo" />
    </span>
  )
}

// Centred accent spinner on the page colour, while the app starts.
export function PageSpinner() {
  return (
    <div className="flex h-full items-center justify-center bg-page" data-testid="booting">
      <Spinner label="Starting" className="scale-150" />
    </div>
  )
}
