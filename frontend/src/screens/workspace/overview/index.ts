// The overview page of a pipeline section without a screen of its own; the workspace window loads
// it as a chunk of its own when such a section is chosen.
export { SectionOverview } from './SectionOverview';
