import { useState } from 'react';
import { isValidPort, loadServerProfiles, newProfile, storeProfiles, withProfileRemoved, withProfileSaved, type ServerProfile } from '../lib/profiles';
import { serverKey } from '../lib/servers';

export type NumberField = 'port' | 'profileId';

// A number field's text, as the player typed it, and the number the profile takes from it: an
// empty field gives 0; a sign stays in the field, and in the number, to be refused there.
export function numberFromField(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

const initialForm = () => loadServerProfiles()[0] ?? newProfile();

// The connection form and the saved profiles beside it; every change to the saved list is stored
// and handed to `onProfilesChange`. Storing may throw; the caller says so.
export function useProfileForm(onProfilesChange: (profiles: ServerProfile[]) => void) {
  const [form, setForm] = useState<ServerProfile>(initialForm);
  const [profiles, setProfiles] = useState<ServerProfile[]>(loadServerProfiles);
  // The port and profile id fields' texts while the player edits them; absent shows the profile's.
  const [drafts, setDrafts] = useState<{ port?: string; profileId?: string }>({});

  const keep = (next: ServerProfile[]) => {
    storeProfiles(next);
    setProfiles(next);
    onProfilesChange(next);
  };
  const saveProfile = (profile: ServerProfile) => keep(withProfileSaved(loadServerProfiles(), profile));
  const removeShown = () => keep(withProfileRemoved(loadServerProfiles(), serverKey(form)));

  // A profile from elsewhere (a selection, the saved list, an operation's target) shows its numbers.
  const loadForm = (profile: ServerProfile) => {
    setForm(profile);
    setDrafts({});
  };
  const edit = (change: Partial<ServerProfile>) => setForm((old) => ({ ...old, ...change }));
  // The number fields keep the text as typed, so a sign stays in sight and is refused there.
  const editNumber = (field: NumberField, text: string) => {
    setDrafts((d) => ({ ...d, [field]: text }));
    edit({ [field]: numberFromField(text) });
  };
  const numberText = (field: NumberField) => drafts[field] ?? (Number.isFinite(form[field]) && form[field] !== 0 ? String(form[field]) : '');

  return {
    form,
    profiles,
    savedIndex: profiles.findIndex((p) => serverKey(p) === serverKey(form)),
    portRefused: drafts.port !== undefined && !isValidPort(form.port),
    loadForm,
    saveProfile,
    removeShown,
    edit,
    editNumber,
    numberText,
  };
}
