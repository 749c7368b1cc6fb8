// The section's audio player lives with the page-wide one-sound rule.
export { useSingleAudio, type SingleAudio } from '../../../lib/useSingleAudio';
