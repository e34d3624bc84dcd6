// Number formats shared by the views.

export const count = (n) => Math.round(Number(n) || 0).toLocaleString()

export function compactCount(n) {
  const v = Number(n) || 0
  const a = Math.abs(v)
  if (a >= 1e9) return `${(v / 1e9).toFixed(1)}B`
  if (a >= 1e6) return `${(v / 1e6).toFixed(1)}M`
  if (a >= 1e4) return `${(v / 1e3).toFixed(1)}k`
  return count(v)
}

export function money(dollars) {
  const v = Number(dollars) || 0
  if (v === 0) return '$0.00'
  if (Math.abs(v) < 0.01) return `$${v.toFixed(4)}`
  if (Math.abs(v) < 100) return `$${v.toFixed(2)}`
  return `$${count(v)}`
}

export const percent = (v, decimals = 0) => `${((Number(v) || 0) * 100).toFixed(decimals)}%`
