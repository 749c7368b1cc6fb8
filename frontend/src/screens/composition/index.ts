// The composition family: what the workspace hosts of it. The cover section serves every flow's
// cover sections.
export { CoverSection } from './CoverSection';
