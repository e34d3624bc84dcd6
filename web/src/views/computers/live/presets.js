// Live-view presets: how many pictures a second, their JPEG quality and their longest side.
export const PRESETS = [
  { id: 'smooth', label: 'Smooth', fps: 8, quality: 50, max: 1280 },
  { id: 'balanced', label: 'Balanced', fps: 4, quality: 60, max: 1280 },
  { id: 'sharp', label: 'Sharp', fps: 2, quality: 80, max: 1920 },
  { id: 'saver', label: 'Data saver', fps: 1, quality: 45, max: 960 },
]

export const DEFAULT_PRESET = 'balanced'

// A stored id not in the table means balanced.
export const presetFor = (id) => PRESETS.find((p) => p.id === id) ?? PRESETS.find((p) => p.id === DEFAULT_PRESET)

export const presetSettings = ({ fps, quality, max }) => ({ fps, quality, max })
