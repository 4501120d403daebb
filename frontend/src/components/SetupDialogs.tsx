import { useRef, type HTMLAttributes, type ReactNode } from 'react';
import type { GameFolder } from '../gameFolder';
import { isReady, setupPathRefused } from '../gameFolder';
import { appTexts } from '../i18n/app';
import type { Language } from '../lib/language';
import { HiddenInput, useRedact, WorkButton } from './common';
import { pageHeading, useDialogFocus, type DialogFocusOptions } from './dialogFocus';
import { useAnnounce } from './useAnnounce';

// What a checklist item's name says besides its label; the marks alone are not read out.
export const checkState = {
  de: { passed: 'bestanden', failed: 'nicht bestanden' },
  en: { passed: 'passed', failed: 'failed' },
  ru: { passed: 'пройдено', failed: 'не пройдено' },
};

function CheckItem({ ok, label, language }: { ok: boolean; label: string; language: Language }) {
  return (
    <li className={ok ? 'check ok' : 'check bad'} role="listitem" aria-label={`${label}: ${checkState[language][ok ? 'passed' : 'failed']}`}>
      <span aria-hidden="true">{ok ? '✓' : '✗'}</span> {label}
    </li>
  );
}

const firstButton = (dialog: HTMLElement) => dialog.querySelector<HTMLElement>('button:not([disabled])');
// Back from "Skyrim not found" the player corrects the path, so the field takes the focus.
const pathField = (dialog: HTMLElement) => dialog.querySelector<HTMLElement>('#setup-path:not([disabled])');

// After the folder is saved the player meets the server list next.
const pageAfterSetup = () => document.getElementById('browser-search') ?? pageHeading();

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
  const redact = useRedact(language);
  const say = useAnnounce(language);
  const env = folder.environmentCheck;
  const refused = setupPathRefused(folder);
  return (
    <>
      {folder.setupOpen ? (
        <Modal layer="setup" focus={{ afterClose: pageAfterSetup, focusOnReturn: pathField }} className="modal setup-dialog" role="dialog" aria-labelledby="setup-title" aria-describedby="setup-body" id="setup-dialog">
          <h2 id="setup-title">{t.setupTitle}</h2>
          <p className="muted" id="setup-body">
            {t.setupBody}
          </p>
          <label className="field">
            <span id="setup-path-label">{t.gamePath}</span>
            <HiddenInput
              id="setup-path"
              aria-labelledby="setup-path-label"
              placeholder={t.setupPathPlaceholder}
              value={folder.pathInput}
              disabled={folder.checking}
              aria-describedby="setup-message"
              aria-invalid={refused ? true : undefined}
              onText={folder.setPathInput}
            />
          </label>
          <p className={refused ? 'hint danger' : 'hint'} id="setup-message">
            {folder.setupMessage !== '' ? <bdi>{redact(folder.setupMessage)}</bdi> : t.setupHint}
          </p>
          <div className="button-row">
            <WorkButton className="btn-refresh" id="setup-detect" working={folder.checking} onClick={() => void folder.autoDetect().then((said) => say(said))}>
              {t.autoDetect}
            </WorkButton>
            <WorkButton className="btn-join" id="setup-save" working={folder.checking} onClick={() => void folder.saveFolder()}>
              {folder.checking ? t.checkingPath : t.savePath}
            </WorkButton>
          </div>
          <ul className="checklist" id="setup-checklist" role="list">
            <CheckItem ok={env ? isReady(env) : false} label={t.checkSkse} language={language} />
            <CheckItem ok={env?.has_plugins_dir === true} label={t.checkPluginsDir} language={language} />
            <CheckItem ok={env?.can_write_plugins === true} label={t.checkPluginsWrite} language={language} />
            <CheckItem ok={env?.has_existing_settings === true} label={t.checkExistingSettings} language={language} />
          </ul>
        </Modal>
      ) : null}
      {folder.missingOpen ? (
        <Modal layer="missing" focus={{ firstFocus: firstButton }} className="modal setup-dialog warning" role="alertdialog" aria-labelledby="missing-title" aria-describedby="missing-body" id="game-missing">
          <h2 id="missing-title">{t.skseModalTitle}</h2>
          <p id="missing-body">{t.skseModalBody}</p>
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
