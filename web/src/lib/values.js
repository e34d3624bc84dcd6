// Checks for values that arrive from the brain or from storage, whose shape is never promised.

// A plain record: not null and not an array.
export const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v)

// The value when it is a string, else empty.
export const asText = (v) => (typeof v === 'string' ? v : '')
