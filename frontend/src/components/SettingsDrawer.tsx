import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { settingsTexts } from '../i18n/settings';
import { useDialogFocus } from './dialogFocus';
import { AccountSection, GameSection, InterfaceSection, type DrawerProps } from './SettingsSections';
import { useAnnounce } from './useAnnounce';
import { usePageHeldStill, useSettingsDrawer } from './useSettingsDrawer';
import { useSteamLookup } from './useSteamLookup';

export { presenceText } from './SettingsSections';

const drawerFocusable = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex="0"]';

export function SettingsDrawer(props: DrawerProps) {
  const { language } = props;
  const t = settingsTexts[language];
  const s = useSettingsDrawer(language, props.preferences.playerName, props.onPreferences);
  const lookup = useSteamLookup(props.folder.savedDir, props.steam, props.onSteam);
  const drawerRef = useRef<HTMLElement>(null);
  usePageHeldStill();
  const { onKeyDown } = useDialogFocus(drawerRef, 'drawer', { onEscape: props.onClose, tabSelector: drawerFocusable });
  const { section } = s;
  const say = useAnnounce(language);
  // A save refused while the drawer is open is told once; the warning then stays in sight.
  const storageKnown = useRef(props.storageError);
  useEffect(() => {
    if (props.storageError && !storageKnown.current) say(t.storage, 'assertive');
    storageKnown.current = props.storageError;
  }, [props.storageError, say, t.storage]);

  return createPortal(
    <div className="drawer-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <aside className="settings-drawer" id="settings-drawer" role="dialog" aria-modal="true" aria-labelledby="settings-title" aria-describedby="settings-section" tabIndex={-1} ref={drawerRef} onKeyDown={onKeyDown}>
        <header className="drawer-header">
          <div>
            <p className="eyebrow">NOXHOLD</p>
            <h2 id="settings-title">{t.title}</h2>
          </div>
          <button type="button" className="text-button drawer-close" id="settings-close" aria-label={t.close} onClick={props.onClose}>
            ×
          </button>
        </header>
        <div className="drawer-body">
          <nav className="drawer-nav">
            {(['account', 'interface', 'game'] as const).map((name) => (
              <button key={name} type="button" data-section={name} aria-current={section === name ? 'page' : undefined} onClick={() => s.choose(name)}>
                {t[name]}
              </button>
            ))}
          </nav>
          <div className="drawer-content" data-section={section}>
            <h3 className="section-heading" id="settings-section" tabIndex={-1} ref={s.headingRef}>
              {t[section]}
            </h3>
            {props.storageError ? (
              <p className="alert" id="settings-storage">
                {t.storage}
              </p>
            ) : null}
            {section === 'account' ? <AccountSection props={props} s={s} t={t} lookup={lookup} /> : null}
            {section === 'interface' ? <InterfaceSection props={props} s={s} t={t} /> : null}
            {section === 'game' ? <GameSection props={props} s={s} t={t} /> : null}
            {s.feedback ? (
              <p id="settings-feedback">
                {s.feedback}
              </p>
            ) : null}
          </div>
        </div>
      </aside>
    </div>,
    document.body,
  );
}
