export * from './time.js'
export * from './numbers.js'
export * from './text.js'
