import { describe, expect, it } from 'vitest';
import { urlForLog } from './urlForLog';

describe('urlForLog', () => {
  it.each([
    [
      'a pre-signed download keeps scheme, host and path',
      'https://bucket.example.com/a/b.png?X-Amz-Signature=abc&X-Amz-Credential=k',
      'https://bucket.example.com/a/b.png',
    ],
    ['user information and fragment are dropped', 'https://u:secret@host.example:8443/p#token=1', 'https://host.example:8443/p'],
    ['a plain address is unchanged', 'http://127.0.0.1:9000/files/x.mp4', 'http://127.0.0.1:9000/files/x.mp4'],
    ['a data address keeps only its scheme', 'data:image/png;base64,AAAA', 'data:'],
    ['a file address keeps its path', 'file:///C:/p/a.png?x=1', 'file:///C:/p/a.png'],
    ['text that is no address loses its query', 'assets/a.png?sig=1', 'assets/a.png'],
    ['surrounding blanks are trimmed', '  https://h.example/p?q  ', 'https://h.example/p'],
  ])('%s', (_name, url, expected) => {
    expect(urlForLog(url)).toBe(expected);
  });
});
