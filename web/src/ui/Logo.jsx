// The product mark: an ink square with a capital O and an accent dot.
export function Logo({ size = 24 }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" className="shrink-0">
      <rect width="24" height="24" rx="6" fill="#1f1b17" />
      <text x="11" y="16.5" textAnchor="middle" fontSize="13" fontWeight="700" fill="#FFFCF7" fontFamily="system-ui, sans-serif">
        O
      </text>
      <circle cx="18.5" cy="17.5" r="2" fill="#f07d1a" />
    </svg>
  )
}
