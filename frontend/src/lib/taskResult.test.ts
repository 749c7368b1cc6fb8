import { describe, expect, it } from 'vitest';
import { extractChatResponse, normalizeChatText, taskResultData, taskResultField, taskResultFieldDeep, taskResultUrl } from './taskResult';

describe('taskResultUrl', () => {
  it.each([
    [
      'a bare https resultData wins over every field',
      { resultData: ' https://cdn.test/a.mp4 ', resultUrl: 'https://cdn.test/other.mp4' },
      'videoUrl',
      'https://cdn.test/a.mp4',
    ],
    ['only video_url in the result data', { resultData: { video_url: 'https://cdn.test/v.mp4' } }, 'videoUrl', 'https://cdn.test/v.mp4'],
    ['mp4Url counts for videos', { resultData: { mp4Url: 'https://cdn.test/m.mp4' } }, 'videoUrl', 'https://cdn.test/m.mp4'],
    ['mp4Url does not count for audio', { resultData: { mp4Url: 'https://cdn.test/m.mp4' } }, 'audioUrl', ''],
    ['the key before the generic names', { resultData: { url: 'https://u', audioUrl: 'https://a' } }, 'audioUrl', 'https://a'],
    ['a JSON text resultData is read', { resultData: '{"audio_url":"https://a.test/x.wav"}' }, 'audioUrl', 'https://a.test/x.wav'],
    ['result data before the record', { resultData: { resultUrl: 'https://d' }, resultUrl: 'https://r' }, 'imageUrl', 'https://d'],
    ['the record when the data has none', { resultData: {}, resultUrl: 'https://r' }, 'imageUrl', 'https://r'],
    ['a text element of an output list', { resultData: { images: ['', 'https://i/1.png'] } }, 'imageUrl', 'https://i/1.png'],
    ['an element object of an output list', { resultData: { results: [{ fileUrl: 'https://f/1' }] } }, 'imageUrl', 'https://f/1'],
    ['numbers are not addresses', { resultData: { url: 42 } }, 'imageUrl', ''],
    ['nothing at all', {}, 'videoUrl', ''],
    ['no record', null, 'videoUrl', ''],
  ])('%s', (_name, record, key, expected) => {
    expect(taskResultUrl(record, key)).toBe(expected);
  });
});

describe('taskResultField', () => {
  it('looks key by key, the result data before the record, skipping blanks', () => {
    const record = { resultData: { a: '  ', b: ' data-b ' }, a: 'record-a', b: 'record-b' };
    expect(taskResultField(record, ['a', 'b'])).toBe('record-a');
    expect(taskResultField(record, ['b'])).toBe('data-b');
    expect(taskResultField({ resultData: { result: [1, 2] } }, ['result'])).toBe('[1,2]');
    expect(taskResultField({ resultData: ['x'] }, ['0'])).toBe('');
  });

  it('searches the objects of the output lists last', () => {
    const record = { resultData: { videos: [{ url: 'v' }, { lastFrameUrl: 'https://f/last.png' }] } };
    expect(taskResultFieldDeep(record, ['lastFrameUrl', 'last_frame'], ['images', 'videos'])).toBe('https://f/last.png');
    expect(taskResultFieldDeep({ last_frame: 'r', resultData: {} }, ['lastFrameUrl', 'last_frame'], ['videos'])).toBe('r');
  });

  it('result data is an object only', () => {
    expect(taskResultData({ resultData: [1] })).toEqual({});
    expect(taskResultData({ resultData: '{"a":1}' })).toEqual({});
  });
});

describe('chat replies', () => {
  it.each([
    ['a text', '  hi  ', 'hi'],
    ['null', null, ''],
    ['a number', 3, '3'],
    ['a list: first non-empty element', ['', { content: ' c ' }], 'c'],
    ['a list of blanks: its JSON', ['', ' '], '[""," "]'],
    ['an object by key order', { message: 'm', response: 'r' }, 'r'],
    ['nested data', { data: { output: [{ text: 'deep' }] } }, 'deep'],
    ['rawResponse', { rawResponse: 'raw' }, 'raw'],
    ['an object without reply keys: its JSON', { score: 1 }, '{"score":1}'],
  ])('normalizeChatText: %s', (_name, value, expected) => {
    expect(normalizeChatText(value)).toBe(expected);
  });

  it('reads resultData first, then the record fields in order', () => {
    expect(extractChatResponse({ resultData: { content: 'from data' }, response: 'r' })).toBe('from data');
    expect(extractChatResponse({ resultData: '', text: 't', result: 'x' })).toBe('t');
    expect(extractChatResponse({ resultData: null, output: { message: 'o' } })).toBe('o');
    expect(extractChatResponse({ status: 'SUCCESS' })).toBe('');
  });
});
