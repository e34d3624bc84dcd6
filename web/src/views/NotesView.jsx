export { default } from './notes/NotesPage.jsx'
