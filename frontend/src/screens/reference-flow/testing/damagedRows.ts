import { expect } from 'vitest';
import type { AnyDamagedRunRow, DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { reportRunOutcome, runBreakdown, type ScriptsEnv, type ScriptsNotices } from '../data/scripts';
import { statusLog } from '../integration/statusLog';
import { partLabel } from '../model/scripts';

// The runs of the reference-image sections against damaged inputs: each row presses the flow a
// section's button calls, on the project in memory and a stub of the cloud client that counts
// what it was sent, and gathers every status line and notice the run gave.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** What a run told the user: its status lines and notices, kept from the press on (`reset`). */
function told() {
  const log = statusLog();
  const notices: string[] = [];
  return {
    status: log.status,
    notices,
    reset() {
      log.calls.length = 0;
      notices.length = 0;
    },
    text: () => [...log.calls.map((call) => call.slice(1).join(' ')), ...notices].join('\n'),
  };
}

type Said = ReturnType<typeof told>;

const noticesOf = (into: string[]): ScriptsNotices => ({
  success: (text) => void into.push(text),
  info: (text) => void into.push(text),
  warning: (text) => void into.push(text),
  error: (text) => void into.push(text),
});

// ---- Storyboard scripts: "开始分拆" ----

const PART_TEXT = 'assets/pre_clipped/剧本_part1.txt';
const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
const TWO_DIGIT = 'assets/script/voice_scenes_out_part01.json';

interface BreakdownWorld {
  project: DamageableProject;
  env: ScriptsEnv;
  said: Said;
  /** The texts of the breakdown tasks sent. */
  sent: string[];
}

function breakdownRow(name: string, overwrite: boolean): DamagedRunRow<BreakdownWorld> {
  const written = (project: DamageableProject) => project.changes().map((call) => call.args[1]);
  return {
    run: 'storyboard-scripts-breakdown',
    name,
    files: {
      [PART_TEXT]: '第一集：雨夜',
      'assets/pre_clipped/剧本_part2.txt': '第二集：天亮',
      // Written by an older version, with the one-digit name.
      [ONE_DIGIT]: json({ scenes: [{ scene_id: 'EP01_SC01', scene_title: '手改的标题' }] }),
    },
    decidesFrom: [
      {
        path: 'assets/pre_clipped',
        folder: true,
        changed: {
          // The part is renamed and rewritten after the page loaded: the run breaks down the file there now.
          apply: (p) => {
            delete p.files[PART_TEXT];
            p.files['assets/pre_clipped/剧本_part01.txt'] = '第一集：改过的雨夜';
            if (!overwrite) delete p.files[ONE_DIGIT];
          },
          used: (w) => expect(w.sent).toEqual(['第一集：改过的雨夜']),
        },
      },
      {
        path: 'assets/script',
        folder: true,
        changed: {
          // The one-digit storyboard is gone: the run writes the two-digit one.
          apply: (p) => void delete p.files[ONE_DIGIT],
          used: (w, p) => {
            expect(w.sent).toHaveLength(1);
            expect(written(p)).toEqual([TWO_DIGIT]);
          },
        },
      },
      {
        path: ONE_DIGIT,
        changed: overwrite
          ? {
              // Overwriting writes over the storyboard that is there, under its own name.
              apply: (p) => void (p.files[ONE_DIGIT] = json({ scenes: [] })),
              used: (w, p) => {
                expect(w.sent).toHaveLength(1);
                expect(written(p)).toEqual([ONE_DIGIT]);
                expect(p.files[TWO_DIGIT]).toBeUndefined();
              },
            }
          : {
              // Emptied after the page loaded: the run makes it, under the name that is there.
              apply: (p) => void (p.files[ONE_DIGIT] = ''),
              used: (w, p) => {
                expect(w.sent).toHaveLength(1);
                expect(written(p)).toEqual([ONE_DIGIT]);
              },
            },
      },
      {
        path: PART_TEXT,
        changed: {
          apply: (p) => void (p.files[PART_TEXT] = '第一集：改过的雨夜'),
          used: (w) => expect(w.sent).toEqual(overwrite ? ['第一集：改过的雨夜'] : []),
        },
      },
    ],
    setup: (project) => {
      const said = told();
      return {
        project,
        said,
        sent: [],
        env: { projectId: 'p', store: project, status: said.status, notices: noticesOf(said.notices), language: 'zh' },
      };
    },
    press: async (w) => {
      w.said.reset();
      const result = await runBreakdown(w.env, {
        choice: partLabel(1),
        overwrite,
        client: async () => ({
          submit_chat_text_result: async (options) => {
            w.sent.push(String(options.content));
            return JSON.stringify({ scenes: [{ scene_number: '1', scene_title: '雨夜' }] });
          },
        }),
        isStopped: () => false,
      });
      reportRunOutcome(w.env, result);
    },
    told: (w) => w.said.text(),
    sent: (w) => w.sent.length,
  };
}

export const rows: AnyDamagedRunRow[] = [
  breakdownRow('storyboard breakdown of part01 without overwriting', false),
  breakdownRow('storyboard breakdown of part01, overwriting', true),
];
