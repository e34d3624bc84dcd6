// The settings sections' shared controls.
export { SLEEP_KEYS, SLEEP_TEXT, saveSettings, saveToastText, useSettings } from './save.js'
export { Block } from './Block.jsx'
export { LongText } from './LongText.jsx'
export { SettingSlider, SLIDER_SAVE_MS, sliderText } from './SettingSlider.jsx'
export { SettingSelect } from './SettingSelect.jsx'
