export function SkeletonLine({ className = '' }) {
  return <div className={`h-3 animate-breathe rounded-control bg-sunken ${className}`} />
}

// A few grey lines while something loads.
export function Skeleton({ lines = 3, label = 'Loading' }) {
  return (
    <div role="status" aria-label={label} className="flex flex-col gap-2.5 p-1">
      {Array.from({ length: lines }, (_, i) => (
        <SkeletonLine key={i} className={i % 3 === 2 ? 'w-1/2' : i % 3 === 1 ? 'w-4/5' : 'w-full'} />
      ))}
    </div>
  )
}

// The view area while a view's code loads.
export function ViewSkeleton() {
  return (
    <div className="mx-auto w-full max-w-[720px] px-6 py-10" data-testid="view-skeleton">
      <SkeletonLine className="mb-6 h-5 w-1/3" />
      <Skeleton lines={5} />
    </div>
  )
}
