// Seed data of the projects pictures and checks: two areas, three active
// projects (one per status) with tasks and milestones, one archived project,
// all dated around the profile's today, through the dev services.

/** Projects, an area, milestones and tasks around the profile's today. */
export async function seedProjects(page, en) {
  return page.evaluate((en) => {
    const data = window.__toviraDev.services.data;
    const state = data.getState();
    const tz = state.profile.timezone;
    const f = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' });
    const today = f.format(Date.now());
    const day = (n) => new Date(Date.parse(`${today}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
    const must = (a, i) => {
      const m = data.dispatch(a, i);
      if (!m) throw new Error(`${a} refused`);
      return m.entity_ids[0];
    };
    const area = must('client.create', { name: en ? 'Example Ltd' : 'Muster GmbH', color: '#8FA8FF', sort_key: 'a1' });
    must('client.create', { name: en ? 'Home' : 'Privat', color: '#5CCB8A', sort_key: 'a2' });
    const web = must('project.create', {
      name: en ? 'Website relaunch' : 'Website-Relaunch', color: '#F07167', target_date: day(40), template_key: 'client',
      tasks: (en ? ['Kick-off', 'Requirements', 'Quote', 'Access'] : ['Kick-off', 'Anforderungen', 'Angebot', 'Zugänge']).map((title) => ({ title })),
      milestones: [{ title: en ? 'Quote accepted' : 'Angebot angenommen', due_date: day(12) }, { title: en ? 'Sign-off' : 'Abnahme', due_date: day(40) }],
    });
    must('project.assign_client', { id: web, client_id: area });
    const tasks = data.getState().tasks.filter((t) => t.project_id === web);
    must('task.complete', { id: tasks[0].id });
    must('task.update', { id: tasks[1].id, patch: { status: 'doing', due_date: day(-3) } });
    must('task.update', { id: tasks[2].id, patch: { due_date: day(2) } });
    const launch = must('project.create', { name: en ? 'App launch' : 'App-Launch', color: '#C49BF2', target_date: day(5) });
    must('task.create', { title: en ? 'Store texts' : 'Store-Texte', project_id: launch, due_date: day(1) });
    const move = must('project.create', { name: en ? 'Moving house' : 'Umzug', color: '#5CCB8A', target_date: day(75) });
    must('task.create', { title: en ? 'Book the van' : 'Transporter buchen', project_id: move });
    must('task.complete', { id: must('task.create', { title: en ? 'Notice given' : 'Kündigung', project_id: move }) });
    const old = must('project.create', { name: en ? 'Tax 2025' : 'Steuer 2025', color: '#F0B44C' });
    must('project.archive', { id: old, archived: true });
    return { web };
  }, en);
}
