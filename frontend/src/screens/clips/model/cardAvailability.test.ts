import { describe, expect, it } from 'vitest';
import { cardAvailability, idleActivity, type CardAvailability, type CardFacts, type SectionActivity } from './cardAvailability';

const card: CardFacts = { partNum: 1, hasVideo: true, failed: false, promptText: '镜头一', groupingMatchesModel: true, taskRunning: false };
const all = (value: boolean): CardAvailability => ({
  play: value,
  playEpisode: value,
  editPrompt: value,
  restorePrompt: value,
  removeSubtitles: value,
  regenerate: value,
});

describe('cardAvailability', () => {
  it.each<[string, Partial<SectionActivity>, Partial<CardFacts>, Partial<CardAvailability>]>([
    ['idle section, complete card', {}, {}, {}],
    // Everything the section does with its data locks every card.
    ['loading', { loading: true }, {}, all(false)],
    ['planning', { planning: true }, {}, all(false)],
    ['saving groups', { savingGroups: true }, {}, all(false)],
    ['saving a prompt', { savingPrompt: true }, {}, all(false)],
    ['optimising a prompt', { optimisingPrompt: true }, {}, all(false)],
    // Work on the card's own episode locks it; on another episode only regeneration waits.
    ['own episode grouped', { grouping: true, groupingEpisodes: [1] }, {}, all(false)],
    ['other episode grouped', { grouping: true, groupingEpisodes: [2] }, {}, { regenerate: false }],
    ['own episode generated', { generatingEpisodes: [1], runningVideoTasks: 1 }, {}, all(false)],
    ['other episode generated', { generatingEpisodes: [2], runningVideoTasks: 3 }, {}, {}],
    ['own episode cleaned', { removingSubtitles: true, cleaningEpisodes: [1] }, {}, all(false)],
    ['other episode cleaned', { removingSubtitles: true, cleaningEpisodes: [2] }, {}, { regenerate: false }],
    ['run pending', { runPending: true }, {}, { regenerate: false }],
    ['stopping', { stopping: true }, {}, { regenerate: false }],
    ['nine video tasks', { runningVideoTasks: 9 }, {}, {}],
    ['ten video tasks', { runningVideoTasks: 10 }, {}, { regenerate: false }],
    ['no model', { modelLoaded: false }, {}, { regenerate: false }],
    // The card itself.
    ['grouping not matching the model', {}, { groupingMatchesModel: false }, { regenerate: false }],
    ['own task running', {}, { taskRunning: true }, { regenerate: false, removeSubtitles: false }],
    ['no video', {}, { hasVideo: false }, { play: false }],
    ['last run failed', {}, { failed: true }, { play: false }],
    ['blank prompt', {}, { promptText: '  \n' }, { editPrompt: false }],
  ])('%s', (_name, activity, facts, expected) => {
    expect(cardAvailability({ ...idleActivity, ...activity }, { ...card, ...facts })).toEqual({ ...all(true), ...expected });
  });
});
