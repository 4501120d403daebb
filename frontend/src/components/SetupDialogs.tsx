import { useContext, useRef, type HTMLAttributes, type ReactNode } from 'react';
import type { GameFolder } from '../gameFolder';
import { isReady } from '../gameFolder';
import { appTexts } from '../i18n/app';
import type { Language } from '../lib/language';
import { StreamerModeContext, useRedact } from './common';
import { useDialogFocus, type DialogFocusOptions } from './dialogFocus';

function CheckItem({ ok, label }: { ok: boolean; label: string }) {
  return (
    <li className={ok ? 'check ok' : 'check bad'}>
      <span aria-hidden="true">{ok ? '✓' : '✗'}</span> {label}
    </li>
  );
}

const firstButton = (dialog: HTMLElement) => dialog.querySelector<HTMLElement>('button:not([disabled])');

// After the folder is saved the player meets the server list next.
function pageAfterSetup() {
  const search = document.getElementById('browser-search');
  if (search) return search;
  const heading = document.querySelector<HTMLElement>('#main h1');
  if (heading) heading.tabIndex = -1;
  return heading;
}

// A modal layer that holds the focus while it is the top one.
function Modal({ layer, focus, children, ...dialog }: { layer: 'setup' | 'missing'; focus: DialogFocusOptions; children: ReactNode } & HTMLAttributes<HTMLElement>) {
  const ref = useRef<HTMLElement>(null);
  const { onKeyDown } = useDialogFocus(ref, layer, focus);
  return (
    <div className={`modal-backdrop ${layer}-layer`}>
      <section {...dialog} aria-modal="true" tabIndex={-1} ref={ref} onKeyDown={onKeyDown}>
        {children}
      </section>
    </div>
  );
}

export function SetupDialogs({ folder, language }: { folder: GameFolder; language: Language }) {
  const t = appTexts[language];
  const streamer = useContext(StreamerModeContext);
  const redact = useRedact(language);
  const env = folder.environmentCheck;
  return (
    <>
      {folder.setupOpen ? (
        <Modal layer="setup" focus={{ afterClose: pageAfterSetup }} className="modal setup-dialog" role="dialog" aria-labelledby="setup-title" id="setup-dialog">
          <h2 id="setup-title">{t.setupTitle}</h2>
          <p className="muted">{t.setupBody}</p>
          <label className="field">
            <span>{t.gamePath}</span>
            <input
              id="setup-path"
              type={streamer ? 'password' : 'text'}
              autoComplete="off"
              spellCheck={false}
              placeholder={t.setupPathPlaceholder}
              value={folder.pathInput}
              disabled={folder.checking}
              onChange={(e) => folder.setPathInput(e.target.value)}
            />
          </label>
          <p className="hint" id="setup-message">
            {folder.setupMessage !== '' ? <bdi>{redact(folder.setupMessage)}</bdi> : t.setupHint}
          </p>
          <div className="button-row">
            <button type="button" className="btn-refresh" id="setup-detect" disabled={folder.checking} onClick={() => void folder.autoDetect()}>
              {t.autoDetect}
            </button>
            <button type="button" className="btn-join" id="setup-save" disabled={folder.checking} onClick={() => void folder.saveFolder()}>
              {folder.checking ? t.checkingPath : t.savePath}
            </button>
          </div>
          <ul className="checklist" id="setup-checklist">
            <CheckItem ok={env ? isReady(env) : false} label={t.checkSkse} />
            <CheckItem ok={env?.has_plugins_dir === true} label={t.checkPluginsDir} />
            <CheckItem ok={env?.can_write_plugins === true} label={t.checkPluginsWrite} />
            <CheckItem ok={env?.has_existing_settings === true} label={t.checkExistingSettings} />
          </ul>
        </Modal>
      ) : null}
      {folder.missingOpen ? (
        <Modal layer="missing" focus={{ firstFocus: firstButton }} className="modal setup-dialog warning" role="alertdialog" aria-labelledby="missing-title" id="game-missing">
          <h2 id="missing-title">{t.skseModalTitle}</h2>
          <p>{t.skseModalBody}</p>
          <div className="button-row">
            <button type="button" className="btn-join" onClick={folder.chooseAgain}>
              {t.choosePathAgain}
            </button>
          </div>
        </Modal>
      ) : null}
    </>
  );
}
