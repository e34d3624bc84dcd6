export { default } from './automations/AutomationsPage.jsx'
